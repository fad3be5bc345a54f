old qxlink.bat
