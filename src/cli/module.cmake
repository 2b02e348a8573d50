# The option table, the parser, the help and the refusals.
vellumry_module(cli USES css platform util)
# The version the program reports (banner, --version) is the project's.
target_compile_definitions(vellumry_cli PUBLIC VELLUMRY_VERSION="${PROJECT_VERSION}")
