// LD_PRELOAD stand-in for libserialport's enumeration, which never lists a
// pseudo-terminal: sp_list_ports answers the paths in PARVOLO_FAKE_PORTS
// (separated by ':'). Ports named in the file PARVOLO_FAKE_USB, one
// "<path> <serial number>" line each, read at every call, are USB adapters
// with that serial number. It also notes every modem-line ioctl (TIOCMBIS,
// TIOCMBIC, TIOCMSET) as "<path> <request>" lines in PARVOLO_FAKE_IOCTL_LOG,
// so a test can tell whether a port's DTR was touched; and it plays a driver
// that knows only some rates: PARVOLO_FAKE_RATES="<path>=<rate>,<rate>,..."
// sets that port to the nearest of them whatever rate is asked, as drivers of
// such adapters do.
#include <asm/termbits.h>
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
  char *serial;
};

// The serial number PARVOLO_FAKE_USB gives `path`, or NULL (then not USB).
static char *usb_serial_of(const char *path) {
  const char *file = getenv("PARVOLO_FAKE_USB");
  FILE *in = file ? fopen(file, "re") : NULL;
  if (!in) return NULL;
  char line[600], *found = NULL;
  const size_t n = strlen(path);
  while (!found && fgets(line, sizeof line, in)) {
    if (strncmp(line, path, n) != 0 || line[n] != ' ') continue;
    line[strcspn(line, "\n")] = '\0';
    found = strdup(line + n + 1);
  }
  fclose(in);
  return found;
}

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
    free((*p)->serial);
    free(*p);
  }
  free(ports);
}

enum sp_return sp_get_port_by_name(const char *portname, struct sp_port **port_ptr) {
  auto *port = static_cast<sp_port *>(calloc(1, sizeof(sp_port)));
  port->name = strdup(portname);
  port->serial = usb_serial_of(portname);
  *port_ptr = port;
  return SP_OK;
}

void sp_free_port(struct sp_port *port) {
  free(port->name);
  free(port->serial);
  free(port);
}

char *sp_get_port_name(const struct sp_port *port) { return port->name; }

enum sp_transport sp_get_port_transport(const struct sp_port *port) {
  return port->serial ? SP_TRANSPORT_USB : SP_TRANSPORT_NATIVE;
}

enum sp_return sp_get_port_usb_vid_pid(const struct sp_port *port, int *usb_vid, int *usb_pid) {
  if (!port->serial) return SP_ERR_ARG;
  *usb_vid = 0x0403;
  *usb_pid = 0x6015;
  return SP_OK;
}

char *sp_get_port_usb_serial(const struct sp_port *port) { return port->serial; }

char *sp_get_port_usb_product(const struct sp_port *port) {
  (void)port;
  return NULL;
}

static bool path_of(int fd, char *path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, size - 1);
  if (n < 0) return false;
  path[n] = '\0';
  return true;
}

static void note_modem_request(int fd, const char *what) {
  const char *log = getenv("PARVOLO_FAKE_IOCTL_LOG");
  char path[512];
  if (!log || !path_of(fd, path, sizeof path)) return;
  char line[600];
  const int length = snprintf(line, sizeof line, "%s %s\n", path, what);
  const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) return;
  (void)!write(out, line, static_cast<size_t>(length));
  close(out);
}

// The rate of PARVOLO_FAKE_RATES nearest to `wanted` when it is about the
// port at `fd`, else `wanted`.
static speed_t driver_rate(int fd, speed_t wanted) {
  const char *rates = getenv("PARVOLO_FAKE_RATES");
  char path[512];
  if (!rates || !path_of(fd, path, sizeof path)) return wanted;
  const size_t n = strlen(path);
  if (strncmp(rates, path, n) != 0 || rates[n] != '=') return wanted;
  speed_t best = wanted;
  unsigned long best_off = ~0ul;
  for (const char *p = rates + n + 1; *p;) {
    char *end = NULL;
    const unsigned long rate = strtoul(p, &end, 10);
    if (end == p) break;
    const unsigned long off = rate > wanted ? rate - wanted : wanted - rate;
    if (off < best_off) {
      best = static_cast<speed_t>(rate);
      best_off = off;
    }
    p = *end == ',' ? end + 1 : end;
  }
  return best;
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
  if (request == TCSETS2 && arg) {
    termios2 set = *static_cast<termios2 *>(arg);
    const speed_t rate = driver_rate(fd, set.c_ospeed);
    if (rate != set.c_ospeed) {
      set.c_cflag = (set.c_cflag & ~(CBAUD | (CBAUD << IBSHIFT))) | BOTHER;
      set.c_ispeed = set.c_ospeed = rate;
      return real(fd, request, &set);
    }
  }
  return real(fd, request, arg);
}

}  // extern "C"
