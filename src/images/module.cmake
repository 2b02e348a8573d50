# Localised pictures: discovery, fetching or copying, naming, rewriting.
vellumry_module(images USES markdown html url net platform util)
