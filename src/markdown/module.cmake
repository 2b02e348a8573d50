# Markdown writing shared by the converter, the image step and CHM runs:
# escaping, bare addresses, the clean-up, heading slugs, wrapping.
vellumry_module(markdown USES util)
