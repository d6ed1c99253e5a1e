#!/usr/bin/env python3
"""Writes a C program that makes the system calls of a traced run again, in the same order and with
the same arguments (the same bytes to the terminal and the file), and does nothing else.

Usage: replay_from_strace.py TOOL_TRACE STARTUP_TRACE > replay.c
       replay_from_strace.py --count TRACE STARTUP_TRACE   (the calls after the C library's start)
Both traces come from `strace -f -xx -s 65536 -o FILE`; STARTUP_TRACE is of a static C program that
does nothing, so the calls that the C library's own start makes are left out of the replay (the
replay, itself a static C program, makes them anyway): the calls up to the first one that start
never makes (how many brk calls the start makes depends on where the heap happens to begin). A
call it has no rule for is made through syscall() with its traced numbers where they are all
plain numbers, and otherwise left out with a note on standard error (and in the replay), so that
a new call in the tool never stops the benchmark nor goes unseen. A lock that the traced run took
at once is waited for where it is taken, so that replays started together keep to the locks."""
import itertools
import re
import signal
import sys

LINE = re.compile(r'^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\w+|\?)')


def calls(path):
    out = []
    for line in open(path, encoding='latin-1'):
        if '+++' in line or '---' in line or 'resumed>' in line or '<unfinished' in line:
            continue
        match = LINE.match(line.rstrip('\n'))
        if match:
            out.append((match.group(1), match.group(2), match.group(3)))
    return out


def split_arguments(text):
    """Splits at the commas that stand outside strings, braces and brackets."""
    parts, depth, start, quoted, i = [], 0, 0, False, 0
    while i < len(text):
        c = text[i]
        if quoted:
            if c == '\\':
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c in '{[(':
            depth += 1
        elif c in '}])':
            depth -= 1
        elif c == ',' and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
        i += 1
    parts.append(text[start:].strip())
    return parts


def literal(argument):
    """A traced string ("\\x2f\\x74...", maybe cut with ...) as a C literal and its length."""
    match = re.match(r'^"((?:[^"\\]|\\.)*)"', argument)
    if not match:
        raise SystemExit(f'replay: not a string: {argument[:60]}')
    body = match.group(1)
    return f'"{body}"', len(re.findall(r'\\x[0-9a-f]{2}|\\.|[^\\]', body))


def decoded(argument):
    """The bytes of a traced string, as text."""
    body = literal(argument)[0][1:-1]
    return re.sub(r'\\x([0-9a-f]{2})', lambda m: chr(int(m.group(1), 16)), body)


def signal_number(name):
    name = name if name.startswith('SIG') else 'SIG' + name
    if name == 'SIGRTMIN':
        return 32
    rt = re.match(r'^SIGRT_(\d+)$', name)
    if rt:
        return 32 + int(rt.group(1))
    extra = {'SIGIO': 29, 'SIGPOLL': 29, 'SIGSTKFLT': 16, 'SIGPWR': 30}
    if name in extra:
        return extra[name]
    return int(getattr(signal, name))


def signal_set(text):
    """C statements filling `set` as strace shows it: [A B] or ~[A B]."""
    inverted = text.startswith('~')
    names = text.lstrip('~').strip('[]').split()
    lines = ['sigfillset(&set);' if inverted else 'sigemptyset(&set);']
    for name in names:
        number = signal_number(name)
        if number in (32, 33):  # the C library's own; its sigset calls leave them alone
            continue
        lines.append(f'sig{"del" if inverted else "add"}set(&set, {number});')
    return ' '.join(lines)


def field(struct_text, name):
    match = re.search(name + r'=([^,}]*)', struct_text)
    return match.group(1).strip() if match else None


def c_flags(text):
    return '0' if text in (None, '', '0') else text


# The replay's own descriptor for each one the trace shows, by the traced number; the standard
# ones are the same. A descriptor that the tool's opens returned is a variable of the replay, so
# that the replay runs where other descriptors are open too.
descriptors = {}
opened = itertools.count()
# The same for the anonymous memory that mmap gave, by the traced address.
mapped = {}


def replay_descriptor(traced):
    return descriptors.get(traced, traced)


# Calls whose replay is their traced arguments put into a template ({0} the first, ...); the heap's
# growth (brk) is replayed as its cost alone.
TEMPLATES = {
    'getpgrp': 'getpgrp();',
    'pread64': 'pread({0}, buffer, {2}, {3});',
    'read': 'read({0}, buffer, {2});',
    'getcwd': 'getcwd(buffer, sizeof buffer);',
    'close': 'close({0});',
    'fdatasync': 'fdatasync({0});',
    'fsync': 'fsync({0});',
    'fstat': 'fstat({0}, &status);',
    'brk': 'syscall(SYS_brk, 0);',
    'exit_group': '_exit({0});',
    'fchdir': 'fchdir({0});',
    'flock': 'flock({0}, {1});',
    'lseek': 'lseek({0}, {1}, {2});',
}


# Calls whose first argument is a descriptor.
DESCRIPTOR_FIRST = ('ioctl', 'write', 'pwrite64', 'pread64', 'read', 'close', 'fdatasync', 'fsync', 'fstat',
                    'newfstatat', 'fcntl', 'fchdir', 'lseek', 'flock', 'ftruncate', 'dup', 'dup2', 'dup3',
                    'openat', 'faccessat', 'faccessat2', 'readlinkat', 'statx', 'fstatfs', 'fadvise64', 'connect')
NUMBER = re.compile(r'^(?:-?\d+|0x[0-9a-f]+|d\d+)$')
notes = []


def opening(call, result, prefix=''):
    """A call that gives a descriptor: where it gave one in the trace, the replay's own variable."""
    if result.startswith('-'):
        return f'{prefix}{call};'
    descriptors[result] = f'd{next(opened)}'  # a number the kernel gives again is a new variable
    return f'{prefix}const int {descriptors[result]} = expect_descriptor({call});'


def left_out(name, args, why):
    notes.append(f'{name}({args[:60]}): {why}')
    return f'/* left out: {name}, {why} */'


def translate(name, args, result):
    a = split_arguments(args)
    if name in DESCRIPTOR_FIRST and a[0] != 'AT_FDCWD':
        a[0] = replay_descriptor(a[0])
    if name in TEMPLATES:
        return TEMPLATES[name].format(*a)
    if name == 'rt_sigaction':
        number = signal_number(a[0])
        if a[1] == 'NULL':
            return f'sigaction({number}, 0, &previous);'
        handler = field(a[1], 'sa_handler')
        handler = handler if handler in ('SIG_IGN', 'SIG_DFL') else 'on_signal'
        flags = ' | '.join(f for f in field(a[1], 'sa_flags').split('|') if f not in ('SA_RESTORER', '0')) or '0'
        mask = field(a[1], 'sa_mask') or '[]'
        old = '&previous' if a[2] != 'NULL' else '0'
        return (f'{signal_set(mask)} action.sa_handler = {handler}; action.sa_mask = set; '
                f'action.sa_flags = {flags}; sigaction({number}, &action, {old});')
    if name == 'rt_sigprocmask':
        old = '&previous_mask' if a[2] != 'NULL' else '0'
        if a[1] == 'NULL':
            return f'sigprocmask({a[0]}, 0, {old});'
        return f'{signal_set(a[1])} sigprocmask({a[0]}, &set, {old});'
    if name == 'openat':
        path, _ = literal(a[1])
        mode = f', {a[3]}' if len(a) > 3 else ''
        reopened = re.match(r'^/proc/self/fd/(\d+)$', decoded(a[1]))
        if reopened:  # a descriptor opened again through /proc: the replay's own number
            path = 'path'
            prefix = f'snprintf(path, sizeof path, "/proc/self/fd/%d", {replay_descriptor(reopened.group(1))}); '
        elif re.match(r'^/dev/(pts/\d+|tty\d+|ttyS\d+)$', decoded(a[1])):
            # the traced run's terminal device: the replay's own, which standard input is
            path = 'path'
            prefix = 'snprintf(path, sizeof path, "%s", ttyname(0) ? ttyname(0) : "/dev/tty"); '
        else:
            prefix = ''
        return opening(f'openat({a[0]}, {path}, {a[2]}{mode})', result, prefix)
    if name == 'openat2':
        path, _ = literal(a[1])
        how = (f'how.flags = {c_flags(field(a[2], "flags"))}; how.mode = 0; '
               f'how.resolve = {c_flags(field(a[2], "resolve"))};')
        return opening(f'(int)syscall(SYS_openat2, {a[0]}, {path}, &how, sizeof how)', result, how + ' ')
    if name == 'poll':  # descriptors looked at, each a plain number
        watched = re.findall(r'\{fd=(-?\d+), events=([A-Z|0-9]+)\}', args)
        entries = ', '.join(f'{{{replay_descriptor(fd)}, {events}, 0}}' for fd, events in watched)
        return f'{{ struct pollfd watched[] = {{{entries}}}; poll(watched, {len(watched)}, {a[-1]}); }}'
    if name == 'fstatfs':
        return f'fstatfs({a[0]}, &file_system);'
    if name == 'statx':
        return f'statx({a[0]}, {literal(a[1])[0]}, {c_flags(a[2])}, {c_flags(a[3])}, &extended);'
    if name == 'socket':
        return opening(f'socket({a[0]}, {c_flags(a[1])}, {a[2]})', result)
    if name == 'connect':  # a local socket's address, the system log's
        family = field(a[1], 'sa_family')
        if family != 'AF_UNIX':
            return left_out(name, args, f'an address of {family}')
        where, length = literal(re.search(r'sun_path=("(?:[^"\\]|\\.)*")', a[1]).group(1))
        return (f'memset(&local, 0, sizeof local); local.sun_family = AF_UNIX; '
                f'memcpy(local.sun_path, {where}, {length}); connect({a[0]}, (struct sockaddr *)&local, {a[2]});')
    if name == 'ioctl':
        fd, request = a[0], a[1].split(' or ')[-1]
        if request in ('TIOCGPGRP',):
            return f'ioctl({fd}, TIOCGPGRP, &group);'
        if request == 'TIOCGWINSZ':
            return f'ioctl({fd}, TIOCGWINSZ, &size);'
        if request == 'TCGETS':
            return f'ioctl({fd}, TCGETS, &modes);'
        if request in ('TCSETS', 'TCSETSW', 'TCSETSF'):
            return f'modes.c_lflag = {c_flags(field(a[2], "c_lflag"))}; ioctl({fd}, {request}, &modes);'
        if request == 'TCFLSH':
            return f'ioctl({fd}, TCFLSH, {a[2]});'
        if request == 'TIOCGSID' or (len(a) > 2 and a[2].startswith('[')):
            return f'ioctl({fd}, {request}, &word);'
        return left_out(name, args, f'an ioctl ({request}) it has no rule for')
    if name == 'write':
        text, length = literal(a[1])
        if length != int(a[2]):
            raise SystemExit('replay: a write was cut short in the trace; trace with -s 65536')
        return f'write({a[0]}, {text}, {a[2]});'
    if name == 'pwrite64':
        text, _ = literal(a[1])
        return f'pwrite({a[0]}, {text}, {a[2]}, {a[3]});'
    if name == 'chdir':
        return f'chdir({literal(a[0])[0]});'
    if name == 'newfstatat':
        return f'fstatat({a[0]}, {literal(a[1])[0]}, &status, {a[3]});'
    if name == 'fcntl':
        command = a[1]
        if command in ('F_GETFL', 'F_GETFD'):
            return f'fcntl({a[0]}, {command});'
        if command in ('F_SETFL', 'F_SETFD', 'F_DUPFD', 'F_DUPFD_CLOEXEC'):
            return f'fcntl({a[0]}, {command}, {a[2]});'
        if command in ('F_OFD_SETLKW', 'F_OFD_SETLK', 'F_SETLKW', 'F_SETLK', 'F_OFD_GETLK', 'F_GETLK'):
            lock = a[2]
            take = f'fcntl({a[0]}, {command}, &lock);'
            if command in ('F_OFD_SETLK', 'F_SETLK') and field(lock, 'l_type') != 'F_UNLCK':
                # A lock that was free in the traced run may be taken when runs overlap: then the
                # replay waits for it, as the tool does, rather than go on without it.
                take = f'if (fcntl({a[0]}, {command}, &lock) != 0) fcntl({a[0]}, {command}W, &lock);'
            return (f'lock.l_type = {field(lock, "l_type")}; lock.l_whence = {field(lock, "l_whence")}; '
                    f'lock.l_start = {field(lock, "l_start")}; lock.l_len = {field(lock, "l_len")}; '
                    f'lock.l_pid = 0; {take}')
        return left_out(name, args, f'an fcntl ({command}) it has no rule for')
    if name == 'prlimit64':
        if a[2] != 'NULL':
            return left_out(name, args, 'a limit set, not only read')
        return f'prlimit({a[0]}, {a[1]}, 0, &limit);'
    if name in ('dup2', 'dup3'):
        return f'{name}({", ".join(a)});'
    if name == 'mmap' and 'MAP_ANONYMOUS' in a[3]:
        mapped[result] = f'm{next(opened)}'  # the memory touched, as a new allocation's first use
        return (f'char *const {mapped[result]} = mmap(NULL, {a[1]}, {a[2]}, {a[3]}, -1, 0); '
                f'if ({mapped[result]} != MAP_FAILED) {mapped[result]}[0] = 1;')
    if name == 'munmap' and a[0] in mapped:
        return f'munmap({mapped[a[0]]}, {a[1]});'
    if all(NUMBER.match(argument) for argument in a if argument):
        return f'syscall({", ".join(["SYS_" + name] + [argument for argument in a if argument])});'
    return left_out(name, args, 'a call it has no rule for')


def own_calls(trace, startup):
    """The calls of trace after execve and the C library's start."""
    startup_names = {name for name, _, _ in startup if name not in ('execve', 'exit_group')}
    first = 1
    while first < len(trace) and trace[first][0] in startup_names:
        first += 1
    return trace[first:]


def main():
    if sys.argv[1] == '--count':
        print(len(own_calls(calls(sys.argv[2]), calls(sys.argv[3]))))
        return
    body = [translate(*call) for call in own_calls(calls(sys.argv[1]), calls(sys.argv[2]))]
    print('/* Made by bench/replay_from_strace.py from a trace of the tool: its system calls, nothing else. */')
    print('#define _GNU_SOURCE\n#include <fcntl.h>\n#include <signal.h>\n#include <stdio.h>\n#include <stdlib.h>')
    print('#include <linux/openat2.h>\n#include <poll.h>\n#include <sys/file.h>\n#include <sys/ioctl.h>\n#include <sys/mman.h>\n#include <sys/resource.h>\n#include <sys/stat.h>\n#include <sys/statfs.h>\n#include <sys/syscall.h>\n#include <sys/socket.h>\n#include <sys/un.h>\n#include <string.h>\n#include <termios.h>')
    print('#include <unistd.h>\n')
    print('static void on_signal(int signal) { (void)signal; }\n')
    print('static int expect_descriptor(int got) {')
    print('  if (got < 0) { perror("replay: an open that worked in the trace"); _exit(2); }')
    print('  return got;')
    print('}\n')
    print('int main(void) {')
    print('  static char buffer[65536];')
    print('  struct sigaction action = {0}, previous; sigset_t set, previous_mask; pid_t group; int word;')
    print('  struct winsize size; struct termios modes = {0}; struct stat status; struct flock lock; struct rlimit limit;')
    print('  (void)previous; (void)previous_mask; (void)group; (void)size; (void)status; (void)lock;')
    print('  struct open_how how = {0}; struct statfs file_system; char path[64];')
    print('  (void)set; (void)action; (void)limit; (void)word; (void)how; (void)file_system; (void)path;')
    print('  struct statx extended; struct sockaddr_un local; (void)extended; (void)local;')
    for line in body:
        print('  ' + line)
    print('  _exit(0);\n}')
    for note in notes:
        print(f'replay: left out {note}', file=sys.stderr)


main()
