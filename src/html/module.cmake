# The HTML parser and the tree it fills.
vellumry_module(html USES util)
