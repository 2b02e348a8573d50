# The tree walk, its handlers by element family, the line writer.
vellumry_module(converter USES markdown html url platform util)
