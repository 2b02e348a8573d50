# What of a page is converted: its main content, the selectors' choice, the
# facts front matter tells.
vellumry_module(content USES css html util)
