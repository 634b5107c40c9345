// zem_noop: a program that does nothing, linked statically: the floor of
// what starting a process costs, against which one zem run on a small
// article is measured.
int main() {
  return 0;
}
