# The run and its dispatch, the input readers, the batch, the stream mode.
vellumry_module(app USES docset chm library pipeline content css markdown images cli converter html encoding net url
                platform util)
