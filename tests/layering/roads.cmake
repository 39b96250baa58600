# The roads by which a logic target could reach the widgets or the boxes,
# each "name|what the probe links|what a library between links privately|
# what a library between hands on as a direct link|what the probe's code
# calls|what the check says". The probe project
# (tests/fixtures/layering-probe) builds one logic target per road, whose
# code calls a function of the library the road should bring (a library the
# code does not use is not loaded, whatever the link line names);
# Layering.LogicTargetLinking.<name> builds it and reads the answer.
# %LINK% is a symbolic link to Qt Widgets' file under another name, and
# mirl_probe_names a target whose properties hold names.
set(MIRL_LAYERING_ROADS
  "ThroughQtPrintSupport|Qt6::PrintSupport|||widgets|compiles with QT_WIDGETS_LIB.*loads libQt6Widgets.so.6"
  "Directly|Qt6::Widgets|||widgets|compiles with QT_WIDGETS_LIB.*loads libQt6Widgets.so.6"
  "TheBoxHalf|mirl_ui_boxes|||boxes|compiles with MIRL_SHOWS_BOXES.*loads libmirl_ui_boxes.so"
  "TheWidgetsHalf|mirl_ui_widgets|||half|compiles with QT_WIDGETS_LIB.*loads libmirl_ui_widgets.so"
  "AsABuildInterface|$<BUILD_INTERFACE:mirl_ui_boxes>|||boxes|compiles with MIRL_SHOWS_BOXES.*loads libmirl_ui_boxes.so"
  "UnderACondition|$<$<CONFIG:Debug>:Qt6::Widgets>|||widgets|compiles with QT_WIDGETS_LIB.*loads libQt6Widgets.so.6"
  "AsALinkOnlyItem|$<LINK_ONLY:Qt6::Widgets>|||widgets|loads libQt6Widgets.so.6"
  "ThroughAnotherLibrary|mirl_probe_between|Qt::PrintSupport||between|loads libQt6Widgets.so.6 .through libmirl_probe_between"
  "AsARawLinkerFlag|-lQt6Widgets|||widgets|loads libQt6Widgets.so.6"
  "AsALinkerOption|-Wl,-lQt6Widgets|||widgets|loads libQt6Widgets.so.6"
  "AsALibraryFile|/usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6|||widgets|loads libQt6Widgets.so.6"
  "AsADirectLinkOfALibrary|mirl_probe_between||Qt6::Widgets|widgets|compiles with QT_WIDGETS_LIB.*loads libQt6Widgets.so.6"
  "AsANameAnExpressionMakes|Qt6::Wid$<1:gets>|||widgets|compiles with QT_WIDGETS_LIB.*loads libQt6Widgets.so.6"
  "AsANameAChoiceMakes|Qt6::Widget$<IF:1,s,x>|||widgets|compiles with QT_WIDGETS_LIB.*loads libQt6Widgets.so.6"
  "AsANameACaseChangeMakes|Qt6::$<UPPER_CASE:w>idgets|||widgets|compiles with QT_WIDGETS_LIB.*loads libQt6Widgets.so.6"
  "AsANameAPropertyHolds|$<TARGET_PROPERTY:mirl_probe_names,MIRL_LIB>|||widgets|compiles with QT_WIDGETS_LIB.*loads libQt6Widgets.so.6"
  "AsANameAPropertyEnds|Qt6::$<TARGET_PROPERTY:mirl_probe_names,MIRL_SUFFIX>|||widgets|compiles with QT_WIDGETS_LIB.*loads libQt6Widgets.so.6"
  "AsANameAPathMakes|Qt6::$<PATH:GET_FILENAME,x/Widgets>|||widgets|compiles with QT_WIDGETS_LIB.*loads libQt6Widgets.so.6"
  "ThroughALinkUnderAnotherName|%LINK%|||widgets|loads libQt6Widgets.so.6"
  "QtGuiIsTaken|Qt6::Gui|||gui|probe built")
