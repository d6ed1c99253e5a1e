// A program built as the tools are, with a throw: the ends_on_throw test runs it.
#include <stdexcept>

int main(int argc, char**) {
  if (argc > 0) throw std::runtime_error("thrown");
  return 0;
}
