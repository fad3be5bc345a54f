old qxlib.bat
