old qxcomp.bat
