@echo off
rem %1=exe path, %2=exe name, %3=working dir
REM Master LINK batch file for Borland C compiler
if %QXERR% == YES goto sklink
echo Linking %1%2.exe
echo Linking %1%2.exe >> %3makeoutg
echo \borlandc\bin\tlink /c/m/d \borlandc\lib\C0L @%1%2.exm 
echo \borlandc\bin\tlink /c/m/d \borlandc\lib\C0L @%1%2.exm  >> %3makeoutg
REM LINK LINE BELOW has options case sensitive, warn of duplicates
\borlandc\bin\tlink /c/m/d \borlandc\lib\C0L @%1%2.exm  >> %3makeoutg
goto exxit
:sklink
echo Skipping Link due to Compile errors
echo Skipping Link due to Compile errors >> %3makeoutg
:exxit
rem End of QxLink.bat