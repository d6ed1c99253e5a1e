@echo off
rem Runs one of the tools on a scratch copy of the sample board beside it; the board itself is never touched.
rem Usage: try-sample [TOOL [WORD]]   (default: SWCOLR OFF, which the sample holds ON)
rem The folder may hold blanks, brackets, ampersands, exclamation and percent signs and any letters:
rem no variable is expanded inside a bracketed block, where cmd would read what it holds as part
rem of the script, every path is quoted, and delayed expansion is off.
setlocal EnableExtensions DisableDelayedExpansion
set "here=%~dp0"
set "tool=%~1"
set "word=%~2"
rem A double click starts the script by its full path and closes the window at its end: the window
rem then waits for a key, so that what the tool said can be read. From a prompt it is a name.
set "wait="
if /i "%~0"=="%~f0" set "wait=1"
if not "%tool%"=="" goto chosen
set "tool=SWCOLR"
set "word=OFF"
:chosen
if not exist "%here%%tool%.exe" goto no_tool
if not exist "%here%sample\NODE1\SFNODE.DAT" goto no_sample
set "scratch=%TEMP%\swtools-sample-%RANDOM%%RANDOM%"
mkdir "%scratch%\NODE1"
copy /y "%here%sample\SFSYSTEM.DAT" "%scratch%\SFSYSTEM.DAT" >nul
copy /y "%here%sample\NODE1\SFNODE.DAT" "%scratch%\NODE1\SFNODE.DAT" >nul
rem Checked by what is there rather than by "||", which not every cmd honours after mkdir.
if not exist "%scratch%\NODE1\SFNODE.DAT" goto no_copy
rem The node record names the folder of SFSYSTEM.DAT as ../ (the one above): no drive to map.
set "SFPATH=%scratch%\NODE1"
set "SWDRIVES="
"%here%%tool%.exe" %word%
set "status=%ERRORLEVEL%"
echo.
echo exit code %status%
rmdir /s /q "%scratch%"
goto end

:no_tool
echo try-sample: no tool is called "%tool%"; the tools are the .exe files in "%here%"
set "status=2"
goto end
:no_sample
echo try-sample: the sample board is missing: "%here%sample"
set "status=2"
goto end
:no_copy
echo try-sample: could not copy the sample board to "%scratch%"
set "status=1"
rmdir /s /q "%scratch%" 2>nul
goto end

:end
if defined wait pause
exit /b %status%
