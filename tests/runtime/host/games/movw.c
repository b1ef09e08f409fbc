/* Built without -mword-relocations: the address of a global is formed by a
 * MOVW/MOVT pair, which no section of the image format can move. */
int counter;

int k7rGameEntry(int argument) {
  counter += argument;
  return counter;
}
