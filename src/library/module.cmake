# Page bytes to Markdown in memory, with the C interface (include/vellumry.h)
# over it: what libvellumry, the Python package and the stream mode use.
vellumry_module(library USES pipeline content css converter markdown html url encoding platform util)
target_include_directories(vellumry_library PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(vellumry_library PRIVATE VELLUMRY_VERSION="${PROJECT_VERSION}" VELLUMRY_BUILDING)
