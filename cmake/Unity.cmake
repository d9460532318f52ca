# Combined units: each target's sources compiled eight to a unit, so the Qt, test-framework and
# standard headers are read once per unit rather than once per source; the build's processor time
# goes mostly into those headers.
if(NOT DEFINED CMAKE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
endif()
if(NOT DEFINED CMAKE_UNITY_BUILD_BATCH_SIZE)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()
# GCC takes a source included in a unit for a header, and a type of its anonymous namespace held by
# another of its types for one shared between sources. Only the units give that warning; where a
# source is compiled alone (-DCMAKE_UNITY_BUILD=OFF, scripts/check-alone.sh) it stays.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()

# Sources that keep a file-local helper of the same name as another source of their target: each
# compiled on its own. Call once, after every target is defined.
function(terravox_unity_exceptions)
  set(alone
    app/OptionsDlg.cpp
    cadastre4/FormParcels4.cpp
    cadastre4/FormSpecify4.cpp
    cadastre4/Specify4Model.cpp
    platform/gis/GisMeasure.cpp
    platform/gis/GisWindows.cpp
    platform/gis/companion/CompanionTools.cpp
    refbook/RefUtilities.cpp
    tables/LayerInfo.cpp
    tables/MifWizards.cpp
    tests/tables_import/WizardTest.cpp)
  # The hook on the runtime's throw declares __cxa_throw as the compiler does; a source beside it
  # that includes <cxxabi.h> declares it otherwise, which clang refuses.
  list(APPEND alone frame/StackTrace.cpp)
  foreach(f ${alone})
    get_filename_component(dir ${CMAKE_SOURCE_DIR}/${f} DIRECTORY)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} DIRECTORY ${dir}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
