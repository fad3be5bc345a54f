#define OPEN_H
#ifdef NOT_DEFINED
