# One round trip of plan-bench, checked from outside the program:
#   cmake -DPLAN_BENCH=... -DXMLLINT=... -DSCHEMA=... -DWORK=... [-DINPUT=...] [-DPARCELS=N]
#         [-DCLASSIFIERS=dir|dir...] -P RoundTrip.cmake
# The input is copied into WORK with a small file for every "Images\x" it names (the editor copies
# them beside what it saves); the first save is saved again by a second run, the two must be
# identical, and the first must validate against SCHEMA. The schemas of the CLASSIFIERS folders go
# into one folder the editor reads its classifiers from (the plan schema's folder STD_MP04 with them).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/in" "${WORK}/config")
set(ENV{XDG_CONFIG_HOME} "${WORK}/config")
if(NOT DEFINED ENV{QT_QPA_PLATFORM})
  set(ENV{QT_QPA_PLATFORM} offscreen)
endif()

set(args)
if(DEFINED CLASSIFIERS)
  string(REPLACE "|" ";" folders "${CLASSIFIERS}")
  file(MAKE_DIRECTORY "${WORK}/GKN")
  foreach(folder IN LISTS folders)
    file(GLOB schemas "${folder}/*.xsd")
    file(COPY ${schemas} DESTINATION "${WORK}/GKN")
    # The plan's own schema keeps its folder (its files name each other by relative path).
    if(IS_DIRECTORY "${folder}/STD_MP04")
      file(COPY "${folder}/STD_MP04" DESTINATION "${WORK}/GKN")
    endif()
  endforeach()
  set(classifiers --classifiers "${WORK}/GKN")
endif()
if(DEFINED INPUT)
  get_filename_component(name "${INPUT}" NAME)
  file(COPY "${INPUT}" DESTINATION "${WORK}/in")
  file(READ "${INPUT}" text)
  string(REGEX MATCHALL "Name=\"Images\\\\[^\"]+\"" images "${text}")
  foreach(image IN LISTS images)
    string(REGEX REPLACE "Name=\"Images\\\\([^\"]+)\"" "\\1" image "${image}")
    file(WRITE "${WORK}/in/Images/${image}" "${image}\n")
  endforeach()
  list(APPEND args "${WORK}/in/${name}")
else()
  list(APPEND args --parcels "${PARCELS}")
endif()

execute_process(COMMAND "${PLAN_BENCH}" --out "${WORK}/first/plan.xml" ${classifiers} ${args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "plan-bench failed (${rc}) on ${args}")
endif()
execute_process(COMMAND "${PLAN_BENCH}" --out "${WORK}/second/plan.xml" ${classifiers} "${WORK}/first/plan.xml"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "plan-bench failed (${rc}) on its own save")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/first/plan.xml" "${WORK}/second/plan.xml"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the saved file changed when saved again")
endif()
execute_process(COMMAND "${XMLLINT}" --noout --schema "${SCHEMA}" "${WORK}/first/plan.xml" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the saved file does not validate against ${SCHEMA}")
endif()
