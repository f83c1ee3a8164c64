# Text tables: validate the language files and generate the typed accessors of
# `L`, the 24 language classes and the compiled-in text resources.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VYL_L10N_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VYL_L10N_OUT ${CMAKE_CURRENT_BINARY_DIR}/l10n_gen)
file(GLOB VYL_L10N_LANGUAGE_FILES CONFIGURE_DEPENDS ${VYL_L10N_DIR}/*.json)
set(VYL_L10N_CODES ar cs da de el en es fi fr hi hu it ja ko nb nl pl pt ro ru sv tr uk zh)
set(VYL_L10N_TABLES)
foreach(code ${VYL_L10N_CODES})
  list(APPEND VYL_L10N_TABLES ${VYL_L10N_OUT}/texts/${code}.json)
endforeach()

add_custom_command(
  OUTPUT
    ${VYL_L10N_OUT}/l10n_generated/l_accessors.inc
    ${VYL_L10N_OUT}/l10n_generated/l_classes.inc
    ${VYL_L10N_OUT}/l10n_generated/l_each_key.inc
    ${VYL_L10N_OUT}/l_accessors.cpp
    ${VYL_L10N_OUT}/l10n_texts.qrc
    ${VYL_L10N_TABLES}
  COMMAND Python3::Interpreter ${VYL_L10N_DIR}/gen_l10n.py ${VYL_L10N_DIR} ${VYL_L10N_OUT}
  DEPENDS ${VYL_L10N_DIR}/gen_l10n.py ${VYL_L10N_LANGUAGE_FILES}
  COMMENT "Checking language files and generating the text table"
  VERBATIM)

add_custom_command(
  OUTPUT ${VYL_L10N_OUT}/qrc_l10n_texts.cpp
  COMMAND Qt6::rcc --name l10n_texts -o ${VYL_L10N_OUT}/qrc_l10n_texts.cpp ${VYL_L10N_OUT}/l10n_texts.qrc
  DEPENDS ${VYL_L10N_OUT}/l10n_texts.qrc ${VYL_L10N_TABLES}
  WORKING_DIRECTORY ${VYL_L10N_OUT}
  VERBATIM)

set_source_files_properties(
  ${VYL_L10N_OUT}/l_accessors.cpp ${VYL_L10N_OUT}/qrc_l10n_texts.cpp
  PROPERTIES SKIP_AUTOMOC ON SKIP_AUTORCC ON SKIP_AUTOUIC ON)
target_sources(vyl_core PRIVATE
  ${VYL_L10N_OUT}/l_accessors.cpp
  ${VYL_L10N_OUT}/qrc_l10n_texts.cpp
  ${VYL_L10N_OUT}/l10n_generated/l_accessors.inc
  ${VYL_L10N_OUT}/l10n_generated/l_classes.inc)
target_include_directories(vyl_core PUBLIC ${VYL_L10N_OUT})
