# CSS selectors: read without a document (the command line checks them),
# matched against the tree.
vellumry_module(css USES html util)
