# Errors and results, UTF-8 and Unicode helpers (ICU), the size policy for kept buffers.
vellumry_module(util LIBRARIES vellumry_icu)
