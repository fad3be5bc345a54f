@echo off
REM MASTER COMPILE BATCH for Microsoft C compiler compiler
rem %1=C module, %2=extension, %3=TEST/NOTEST, %4=code dir,%5=working, %6+ options
if NOT exist %4\OBJ\NUL md OBJ
if NOT exist %4\OBJ\%1.obj goto docomp
echo Skipping Compilation of %1%2
echo Skipping Compilation of %1%2 >> %5makeoutg
goto goon
:docomp
echo Compiling %4\%1%2
cd %4 >> NUL
REM CHANGE THE THREE LINES BELOW TO MEET YOUR NEEDS
echo cl -c -Fo%4\obj\%1.obj %6 %7 %8 %9 %4\%1%2
echo cl -c -Fo%4\obj\%1.obj %6 %7 %8 %9 %4\%1%2 >> %5\makeoutg
cl -c -Fo%4\obj\%1.obj %6 %7 %8 %9 %4\%1%2 >> %5\makeoutg
cd %5>>NUL
if exist %4\OBJ\%1.obj goto goon
echo ************** Compile error in %4\%1%2 ******ERROR******
set QXERR=YES
if %3 == NOTEST goto goon
pause
type %5\makeoutg
echo Press Ctrl-C to ABORT - any other key to continue compiling
pause
:goon
cd %5>>NUL
rem end of qxcomp