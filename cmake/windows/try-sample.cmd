@echo off
rem Runs one of the tools on a scratch copy of the sample board beside it; the board itself is never touched.
rem Usage: try-sample [TOOL [WORD]]   (default: SWCOLR OFF, which the sample holds ON)
setlocal
set "here=%~dp0"
set "tool=%~1"
set "word=%~2"
if "%tool%"=="" (
  set "tool=SWCOLR"
  set "word=OFF"
)
if not exist "%here%%tool%.exe" (
  echo try-sample: no tool is called %tool%; the tools are the .exe files in %here%
  exit /b 2
)
if not exist "%here%sample\NODE1\SFNODE.DAT" (
  echo try-sample: the sample board is missing: %here%sample
  exit /b 2
)
set "scratch=%TEMP%\swtools-sample-%RANDOM%%RANDOM%"
mkdir "%scratch%\NODE1"
copy /y "%here%sample\SFSYSTEM.DAT" "%scratch%\SFSYSTEM.DAT" >nul
copy /y "%here%sample\NODE1\SFNODE.DAT" "%scratch%\NODE1\SFNODE.DAT" >nul
rem Checked by what is there rather than by "||", which not every cmd honours after mkdir.
if not exist "%scratch%\NODE1\SFNODE.DAT" (
  echo try-sample: could not copy the sample board to %scratch%
  exit /b 1
)
rem The node record names the folder of SFSYSTEM.DAT as ../ (the one above): no drive to map.
set "SFPATH=%scratch%\NODE1"
set "SWDRIVES="
"%here%%tool%.exe" %word%
set "status=%ERRORLEVEL%"
echo.
echo exit code %status%
rmdir /s /q "%scratch%"
exit /b %status%
