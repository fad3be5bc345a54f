old compile
