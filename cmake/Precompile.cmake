# Precompiled headers: most of a unit's compile time goes into the Qt and standard headers, so each
# target precompiles the ones it can reach (Widgets only where it links them, the test framework in
# test programs).
# Off by default: measured on a clean sanitizer build, each target's header is rebuilt per target
# (about 100 MB each), which took more processor time than it saved and twice the disk (16 GB).
option(TERRAVOX_PCH "Precompile the Qt and standard headers of each target" OFF)

set(_terravox_pch_std <algorithm> <cmath> <functional> <limits> <map> <memory> <optional> <set>
    <string> <utility> <vector>)
set(_terravox_pch_core <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QHash> <QList>
    <QMap> <QObject> <QRegularExpression> <QString> <QStringList> <QTemporaryDir> <QTimer>
    <QVariant> <QVector>)
set(_terravox_pch_widgets <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGroupBox>
    <QHBoxLayout> <QHeaderView> <QLabel> <QLineEdit> <QMenu> <QPlainTextEdit> <QPushButton>
    <QRadioButton> <QStackedWidget> <QTabWidget> <QTableWidget> <QToolButton> <QTreeWidget>
    <QVBoxLayout> <QWidget>)
set(_terravox_pch_test <gtest/gtest.h> <gmock/gmock.h>)

# What a target links, directly or through the libraries it links.
function(_terravox_link_closure target out)
  set(queue ${target})
  set(seen "")
  while(queue)
    list(POP_FRONT queue t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(t STREQUAL "" OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(TARGET ${t})
      get_target_property(type ${t} TYPE)
      set(props INTERFACE_LINK_LIBRARIES)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND props LINK_LIBRARIES)
      endif()
      foreach(p ${props})
        get_target_property(libs ${t} ${p})
        if(libs)
          list(APPEND queue ${libs})
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_terravox_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _terravox_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Call once, after every target is defined.
function(terravox_precompile_all)
  if(NOT TERRAVOX_PCH)
    return()
  endif()
  _terravox_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    _terravox_link_closure(${t} links)
    set(headers ${_terravox_pch_std})
    if("Qt6::Core" IN_LIST links)
      list(APPEND headers ${_terravox_pch_core})
    endif()
    if("Qt6::Widgets" IN_LIST links)
      list(APPEND headers ${_terravox_pch_widgets})
    endif()
    if("GTest::gtest" IN_LIST links OR "GTest::gmock" IN_LIST links)
      list(APPEND headers ${_terravox_pch_test})
    endif()
    target_precompile_headers(${t} PRIVATE ${headers})
  endforeach()
endfunction()
