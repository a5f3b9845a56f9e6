// LD_PRELOAD stand-in for libserialport's enumeration, which never lists a
// pseudo-terminal: sp_list_ports answers the paths in PARVOLO_FAKE_PORTS
// (separated by ':'). It also notes every modem-line ioctl (TIOCMBIS,
// TIOCMBIC, TIOCMSET) as "<path> <request>" lines in PARVOLO_FAKE_IOCTL_LOG,
// so a test can tell whether a port's DTR was touched.
#include <dlfcn.h>
#include <fcntl.h>
#include <libserialport.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct sp_port {
  char *name;
};

extern "C" {

enum sp_return sp_list_ports(struct sp_port ***list_ptr) {
  const char *env = getenv("PARVOLO_FAKE_PORTS");
  char *paths = strdup(env ? env : "");
  size_t count = 0;
  auto **list = static_cast<sp_port **>(calloc(strlen(paths) + 2, sizeof(sp_port *)));
  for (char *save = NULL, *p = strtok_r(paths, ":", &save); p; p = strtok_r(NULL, ":", &save)) {
    list[count] = static_cast<sp_port *>(calloc(1, sizeof(sp_port)));
    list[count]->name = strdup(p);
    ++count;
  }
  free(paths);
  *list_ptr = list;
  return SP_OK;
}

void sp_free_port_list(struct sp_port **ports) {
  for (struct sp_port **p = ports; *p; ++p) {
    free((*p)->name);
    free(*p);
  }
  free(ports);
}

char *sp_get_port_name(const struct sp_port *port) { return port->name; }

enum sp_transport sp_get_port_transport(const struct sp_port *port) {
  (void)port;
  return SP_TRANSPORT_NATIVE;
}

char *sp_get_port_usb_product(const struct sp_port *port) {
  (void)port;
  return NULL;
}

static void note_modem_request(int fd, const char *what) {
  const char *log = getenv("PARVOLO_FAKE_IOCTL_LOG");
  if (!log) return;
  char link[64], path[512];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return;
  path[n] = '\0';
  char line[600];
  const int length = snprintf(line, sizeof line, "%s %s\n", path, what);
  const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) return;
  (void)!write(out, line, static_cast<size_t>(length));
  close(out);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  using Ioctl = int (*)(int, unsigned long, ...);
  static Ioctl real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
  va_list args;
  va_start(args, request);
  void *arg = va_arg(args, void *);
  va_end(args);
  if (request == TIOCMBIS) note_modem_request(fd, "TIOCMBIS");
  if (request == TIOCMBIC) note_modem_request(fd, "TIOCMBIC");
  if (request == TIOCMSET) note_modem_request(fd, "TIOCMSET");
  return real(fd, request, arg);
}

}  // extern "C"
