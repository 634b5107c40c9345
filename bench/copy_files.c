/* zem_copy_files -j THREADS DIR FILE...: copies each FILE into DIR under its
 * own base name on THREADS threads, each taking the next file not yet taken.
 * A file is opened, read through one buffer, written to a new file in DIR
 * (O_EXCL: DIR is a fresh folder) and both are closed: the least a batch
 * converter writing one page per article into one folder must do, so the
 * floor against which `zem -j THREADS -o DIR FILE...` is timed. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBufferSize = 64 * 1024 };

static const char* gDirectory;
static char** gFiles;
static size_t gCount;
static atomic_size_t gNext;
static atomic_int gFailed;

static const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != NULL ? slash + 1 : path;
}

static int CopyOne(const char* source, char* buffer) {
  char target[4096];
  if (snprintf(target, sizeof target, "%s/%s", gDirectory, BaseName(source)) >=
      (int)sizeof target) {
    return -1;
  }
  const int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  const int out = open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    close(in);
    return -1;
  }
  int status = 0;
  for (;;) {
    const ssize_t got = read(in, buffer, kBufferSize);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      status = got < 0 ? -1 : 0;
      break;
    }
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote = write(out, buffer + put, (size_t)(got - put));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        status = -1;
        break;
      }
      put += wrote;
    }
    if (status != 0) break;
  }
  close(in);
  if (close(out) != 0) status = -1;
  return status;
}

static void* Work(void* unused) {
  (void)unused;
  char* buffer = malloc(kBufferSize);
  if (buffer == NULL) {
    atomic_store(&gFailed, 1);
    return NULL;
  }
  for (;;) {
    const size_t index = atomic_fetch_add(&gNext, 1);
    if (index >= gCount) break;
    if (CopyOne(gFiles[index], buffer) != 0) {
      fprintf(stderr, "zem_copy_files: %s: %s\n", gFiles[index], strerror(errno));
      atomic_store(&gFailed, 1);
    }
  }
  free(buffer);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 4 || strcmp(argv[1], "-j") != 0 || atoi(argv[2]) < 1) {
    fprintf(stderr, "usage: zem_copy_files -j THREADS DIR FILE...\n");
    return 2;
  }
  const int threads = atoi(argv[2]);
  gDirectory = argv[3];
  gFiles = argv + 4;
  gCount = (size_t)(argc - 4);
  pthread_t* started = calloc((size_t)threads, sizeof *started);
  if (started == NULL) return 1;
  int made = 0;
  for (; made < threads; ++made) {
    if (pthread_create(&started[made], NULL, Work, NULL) != 0) break;
  }
  if (made == 0) Work(NULL);
  for (int index = 0; index < made; ++index) pthread_join(started[index], NULL);
  free(started);
  return atomic_load(&gFailed) ? 1 : 0;
}
