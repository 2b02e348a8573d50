# Character sets: labels, decoders, sniffing.
vellumry_module(encoding USES util)
