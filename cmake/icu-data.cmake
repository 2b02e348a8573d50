# ICU data holding only what the program opens (UTS #46 normalisation for IDNA),
# made at build time from the whole data in libicudata.a, for the program to
# link instead of that library's 31 MB. Properties, case mapping and NFC are
# compiled into libicuuc.a and need none of it. Read by the top-level
# CMakeLists.txt when VELLUMRY_TRIMMED_ICU_DATA is on; sets ICUDATA_STATIC to
# the trimmed library.
set(VELLUMRY_ICU_DATA_ITEMS uts46.nrm)
string(REGEX MATCH "^[0-9]+" icu_major "${ICU_VERSION}")
set(icu_package icudt${icu_major}l)
set(icu_data_dir ${PROJECT_BINARY_DIR}/icu-data)
find_program(ICUPKG icupkg PATHS /usr/sbin REQUIRED)
find_program(GENCCODE genccode PATHS /usr/sbin REQUIRED)
# libicudata.a holds one object whose read-only data is the whole package.
add_custom_command(
  OUTPUT ${icu_data_dir}/icudt${icu_major}_dat.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icu_data_dir}/full
  COMMAND ${CMAKE_COMMAND} -E chdir ${icu_data_dir}/full ${CMAKE_AR} x ${ICUDATA_STATIC} ${icu_package}_dat.o
  COMMAND ${CMAKE_OBJCOPY} -O binary -j .rodata ${icu_data_dir}/full/${icu_package}_dat.o
          ${icu_data_dir}/full/${icu_package}.dat
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/icu-data ${icu_data_dir}/full/${icu_package}.dat ${icu_data_dir}
          ${VELLUMRY_ICU_DATA_ITEMS}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${icu_data_dir}/full
  DEPENDS ${ICUDATA_STATIC} ${PROJECT_SOURCE_DIR}/scripts/icu-data
  COMMENT "Making ICU data with ${VELLUMRY_ICU_DATA_ITEMS} only"
  VERBATIM)
add_library(vellumry_icu_data STATIC ${icu_data_dir}/icudt${icu_major}_dat.c)
target_include_directories(vellumry_icu_data PRIVATE ${ICU_INCLUDE_DIRS})
set(ICUDATA_STATIC vellumry_icu_data)
