/* A C program that converts with an installed libzem, found by pkg-config:
 *
 *   zem-c ARTICLE PIECE_SIZE TITLE COPYRIGHT EMOTICONS AUTHOR
 *
 * writes the page of ARTICLE to standard output. The settings come in the
 * order of the program's job file; EMOTICONS is an answer (y or Y: yes).
 * PIECE_SIZE > 0 feeds a streaming converter that many bytes at a time;
 * 0 converts with the one-call form. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zem/zem.h>

static int WriteOut(void* context, const char* bytes, size_t length) {
  return fwrite(bytes, 1, length, (FILE*)context) == length ? 0 : 1;
}

static char* ReadAll(const char* name, size_t* length) {
  FILE* file = fopen(name, "rb");
  char* bytes = NULL;
  size_t size = 0;
  size_t capacity = 0;
  if (file == NULL) return NULL;
  for (;;) {
    if (size == capacity) {
      char* grown;
      capacity = capacity == 0 ? 4096 : capacity * 2;
      grown = realloc(bytes, capacity);
      if (grown == NULL) break;
      bytes = grown;
    }
    size += fread(bytes + size, 1, capacity - size, file);
    if (size < capacity) break;
  }
  if (ferror(file) || size == capacity) {
    free(bytes);
    bytes = NULL;
  }
  fclose(file);
  *length = size;
  return bytes;
}

static int Fail(const char* what) {
  fprintf(stderr, "zem-c: %s\n", what);
  return 1;
}

int main(int argc, char** argv) {
  zem_options options;
  char* article;
  size_t length = 0;
  long pieceSize;
  int status;

  if (argc != 7) return Fail("usage: zem-c ARTICLE PIECE_SIZE TITLE COPYRIGHT EMOTICONS AUTHOR");
  /* The header and the library that is linked must be the same release. */
  if (strcmp(zem_version(), ZEM_VERSION_STRING) != 0) return Fail("header and library differ");
  pieceSize = strtol(argv[2], NULL, 10);
  if (pieceSize < 0) return Fail("the piece size is negative");
  article = ReadAll(argv[1], &length);
  if (article == NULL) return Fail("cannot read the article");

  zem_options_init(&options);
  options.title = argv[3];
  options.title_length = strlen(argv[3]);
  options.copyright = argv[4];
  options.copyright_length = strlen(argv[4]);
  options.emoticons = argv[5][0] == 'y' || argv[5][0] == 'Y';
  options.author = argv[6];
  options.author_length = strlen(argv[6]);
  /* The page of the program's job file: the article's HTML passes through. */
  options.safe = 0;

  if (pieceSize == 0) {
    char* page = NULL;
    size_t pageLength = 0;
    status = zem_convert(article, length, &options, &page, &pageLength);
    if (status == ZEM_OK && fwrite(page, 1, pageLength, stdout) != pageLength)
      status = ZEM_ERROR_SINK;
    zem_free(page);
  } else {
    zem_converter* converter = NULL;
    size_t done = 0;
    status = zem_converter_new(&options, WriteOut, stdout, &converter);
    while (status == ZEM_OK && done < length) {
      size_t piece = length - done < (size_t)pieceSize ? length - done : (size_t)pieceSize;
      status = zem_converter_feed(converter, article + done, piece);
      done += piece;
    }
    if (status == ZEM_OK) status = zem_converter_finish(converter);
    zem_converter_free(converter);
  }
  free(article);
  if (status != ZEM_OK) return Fail(zem_status_text(status));
  return fflush(stdout) == 0 ? 0 : Fail("cannot write the page");
}
