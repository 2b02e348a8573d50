# Markdown writing shared by the converter, the image step and CHM runs:
# escaping, bare addresses, which link targets are safe, the clean-up,
# heading slugs, wrapping.
vellumry_module(markdown USES url util)
