#include <cstdio>

int main(int, char**) {
  std::puts("zorvslicer 4.0.0");
  return 0;
}
