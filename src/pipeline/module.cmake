# One page from bytes to written Markdown, and the workspace that keeps
# buffers from one document to the next.
vellumry_module(pipeline USES content css converter markdown html url encoding platform util)
