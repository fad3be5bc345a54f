@echo off
rem %1=exe path, %2=exe name, %3=working dir
REM Master LINK batch file for Microsoft C compiler
if %QXERR% == YES goto sklink
echo Linking %1%2.exe
echo Linking %1%2.exe >> %3makeoutg
echo link /B/NOI/M @%1%2.exm, NUL
echo link /B/NOI/M @%1%2.exm, NUL >> %3makeoutg
REM LINK LINE BELOW has options case sensitive, warn of duplicates
link /B/NOI/M @%1%2.exm, NUL >> %3makeoutg
goto exxit
:sklink
echo Skipping Link due to Compile errors
echo Skipping Link due to Compile errors >> %3makeoutg
:exxit
rem End of QxLink.bat