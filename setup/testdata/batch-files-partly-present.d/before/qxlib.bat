old lib
