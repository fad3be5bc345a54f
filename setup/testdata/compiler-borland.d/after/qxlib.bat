@echo off
REM MASTER LIB BATCH FILE FOR Borland C compiler
echo Updating %1%2.lib
echo tlib /E %1%2 @%1%2.lbm
echo tlib /E %1%2 @%1%2.lbm >> %3makeoutg
tlib /E %1%2 @%1%2.lbm >> %3makeoutg
echo -- >> %3makeoutg