@echo off
REM MASTER LIB BATCH FILE FOR Microsoft C compiler
echo Updating %1%2.lib
echo lib %1%2 @%1%2.lbm
echo lib %1%2 @%1%2.lbm >> %3makeoutg
lib %1%2 @%1%2.lbm >> %3makeoutg
echo -- >> %3makeoutg