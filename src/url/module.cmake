# WHATWG URLs, IDNA by ICU.
vellumry_module(url USES util LIBRARIES vellumry_icu)
