# Combined units: each target's sources compiled eight to a unit, so the Qt, test-framework and
# standard headers are read once per unit rather than once per source; the build's processor time
# goes mostly into those headers.
if(NOT DEFINED CMAKE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
endif()
if(NOT DEFINED CMAKE_UNITY_BUILD_BATCH_SIZE)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()
# Where each unit starts: 0 keeps its sources in their listed order; N > 0 starts it at its N-th
# source (a smaller unit at its last) and wraps round, so that every build puts the same sources
# together. The source first in a unit is compiled with nothing before it, as alone; a build whose
# units start elsewhere than another's compiles other sources first, which scripts/check-alone.sh
# then need not compile alone again.
set(TERRAVOX_UNITY_ROTATE 0 CACHE STRING "The source each unit starts at (0: its first)")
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
  # The program's targets only (the tests are not compiled alone in CI), less those where a name
  # one source brings in with a using-directive meets a file-local one of a source after it: in
  # another order they do not build.
  if(CMAKE_UNITY_BUILD AND TERRAVOX_UNITY_ROTATE GREATER 0)
    set(_terravox_unity_in_order gis_engine cadastre)
    get_property(folders DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
    list(REMOVE_ITEM folders ${CMAKE_SOURCE_DIR}/tests)
    foreach(d ${folders})
      _terravox_unity_rotate(${d})
    endforeach()
  endif()
endfunction()

# Every target of a folder and its subfolders: each unit's C++ sources listed from the
# TERRAVOX_UNITY_ROTATE-th on, then the ones before it; the units keep their sources.
function(_terravox_unity_rotate dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY" OR t IN_LIST _terravox_unity_in_order)
      continue()
    endif()
    get_target_property(batch ${t} UNITY_BUILD_BATCH_SIZE)
    if(NOT batch GREATER 0)
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    set(units "")
    set(others "")
    foreach(s ${sources})
      get_source_file_property(skip ${s} TARGET_DIRECTORY ${t} SKIP_UNITY_BUILD_INCLUSION)
      if(s MATCHES "\\.(cpp|cxx|cc)$" AND NOT skip)
        list(APPEND units ${s})
      else()
        list(APPEND others ${s})
      endif()
    endforeach()
    list(LENGTH units n)
    set(ordered "")
    foreach(start RANGE 0 ${n} ${batch})
      if(start EQUAL n)
        break()
      endif()
      list(SUBLIST units ${start} ${batch} unit)
      list(LENGTH unit size)
      math(EXPR r "${size} - 1")
      if(TERRAVOX_UNITY_ROTATE LESS r)
        set(r ${TERRAVOX_UNITY_ROTATE})
      endif()
      list(SUBLIST unit ${r} -1 tail)
      list(SUBLIST unit 0 ${r} head)
      list(APPEND ordered ${tail} ${head})
    endforeach()
    set_property(TARGET ${t} PROPERTY SOURCES ${ordered} ${others})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    _terravox_unity_rotate(${d})
  endforeach()
endfunction()
