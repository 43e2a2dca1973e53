// Model DOS, files: INT 21h 3Ch (create), 5Bh (create a new file: error 50h
// when the name is taken), 40h (write), 3Eh (close) and 59h (extended error), with a write-protected drive that raises INT 24h as DOS
// does and acts on the handler's answer. Files live in host memory.
//
// The critical error: DOS puts the caller's registers on the caller's stack
// (AX BX CX DX SI DI BP DS ES, above them the frame of its INT 21h), sets
// AH = flags, AL = drive, DI = error code, BP:SI -> device header, and issues
// INT 24h from the model BIOS (ROM_CRITICAL: `int 24h`, then the host-served
// return). The answer in AL: 0 Ignore (the call reports success, nothing is
// stored), 1 Retry (the call is tried again, and fails again), 2 Abort (the
// program ends), 3 Fail (the call fails, extended error 83). An answer the
// flags do not allow becomes Fail, and a Fail they do not allow, Abort.
#include "impl.h"

#include <algorithm>
#include <cctype>

namespace pcm {

namespace {

constexpr uint8_t CE_WRITE = 0x01;          // AH bit 0: the operation was a write
constexpr uint8_t CE_AREA_DIRECTORY = 0x04; // AH bits 1-2: 2 = directory
constexpr uint8_t CE_AREA_DATA = 0x06;      //              3 = data
constexpr uint8_t CE_ALLOWS = 0x38;         // bits 3-5: Fail, Retry, Ignore
constexpr uint8_t CE_FAIL_OK = 0x08, CE_RETRY_OK = 0x10, CE_IGNORE_OK = 0x20;
constexpr uint16_t ERROR_WRITE_PROTECT = 0x00;   // DI of INT 24h
constexpr uint16_t ERROR_FAIL_ON_INT24 = 83;     // extended error after Fail
constexpr uint16_t ERROR_TOO_MANY_FILES = 4, ERROR_BAD_HANDLE = 6, ERROR_FILE_EXISTS = 0x50;
constexpr int MAX_RETRIES = 64;   // DOS retries for ever; the model stops here
constexpr uint16_t FIRST_FILE_HANDLE = 5, HANDLES = 20;

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// "X:\PATH" with the drive given or the current one (C:).
std::string full_path(const std::string& path) {
    std::string p = upper(path);
    if (p.size() >= 2 && p[1] == ':') {
        return p.size() > 2 && p[2] == '\\' ? p : p.substr(0, 2) + "\\" + p.substr(2);
    }
    return p.size() && p[0] == '\\' ? "C:" + p : "C:\\" + p;
}

int drive_of(const std::string& full) { return full[0] - 'A'; }

}  // namespace

// Sets or clears CF in the flags that the caller's INT 21h pushed (SS:SP at
// the service), which its IRET gives back.
void Machine::Impl::dos_result(Regs& r, bool failed, uint16_t error) {
    uint32_t flags_at = linear(r.ss, uint16_t(r.sp() + 4));
    uint16_t fl = r16(flags_at);
    w16(flags_at, failed ? uint16_t(fl | FLAG_CF) : uint16_t(fl & ~FLAG_CF));
    if (failed) {
        Regs::set16(r.eax, error);
        dos_error = error;
    }
    write_regs(r);
}

bool Machine::Impl::file_call(Regs& r, uint8_t ah) {
    switch (ah) {
        case 0x3C:     // create: DS:DX -> ASCIZ name; AX = handle
        case 0x5B: {   // the same, but only when no file has the name
            std::string name;
            for (uint32_t a = linear(r.ds, r.dx()); r8(a) && name.size() < 128; a++) {
                name += char(r8(a));
            }
            DosFileOp op{DosFileOp::Create, full_path(name), 0};
            if (ah == 0x5B && files.count(op.path)) {
                dos_result(r, true, ERROR_FILE_EXISTS);
            } else if (drive_of(op.path) == cfg.write_protected_drive) {
                raise_critical(r, op, 0);
            } else {
                finish_file_op(r, op, false);
            }
            return true;
        }
        case 0x40: {   // write: BX = handle, CX = count, DS:DX -> bytes; AX = written
            uint16_t h = r.bx();
            if (h == 1 || h == 2) {
                for (uint16_t i = 0; i < r.cx(); i++) {
                    dos_out += char(r8(linear(r.ds, uint16_t(r.dx() + i))));
                }
                Regs::set16(r.eax, r.cx());
                dos_result(r, false, 0);
                return true;
            }
            auto it = handles.find(h);
            if (it == handles.end()) {
                dos_result(r, true, ERROR_BAD_HANDLE);
                return true;
            }
            DosFileOp op{DosFileOp::Write, it->second, h};
            if (drive_of(op.path) == cfg.write_protected_drive && r.cx() > 0) {
                raise_critical(r, op, 0);
            } else {
                finish_file_op(r, op, false);
            }
            return true;
        }
        case 0x3E: {   // close: BX = handle
            uint16_t h = r.bx();
            bool known = handles.erase(h) > 0 || h < FIRST_FILE_HANDLE;
            dos_result(r, !known, ERROR_BAD_HANDLE);
            return true;
        }
        case 0x59:     // extended error: AX = the last error code
            Regs::set16(r.eax, dos_error);
            write_regs(r);
            return true;
        default:
            return false;
    }
}

// Completes a create or a write: `lost` for one that DOS reports done after
// an Ignore, though nothing reached the disk.
void Machine::Impl::finish_file_op(Regs& r, const DosFileOp& op, bool lost) {
    if (op.kind == DosFileOp::Create) {
        uint16_t h = FIRST_FILE_HANDLE;
        while (h < HANDLES && handles.count(h)) {
            h++;
        }
        if (h == HANDLES) {
            dos_result(r, true, ERROR_TOO_MANY_FILES);
            return;
        }
        handles[h] = op.path;
        if (!lost) {
            files[op.path].clear();
        }
        Regs::set16(r.eax, h);
    } else {
        if (!lost && files.count(op.path)) {
            std::vector<uint8_t>& f = files[op.path];
            for (uint16_t i = 0; i < r.cx(); i++) {
                f.push_back(r8(linear(r.ds, uint16_t(r.dx() + i))));
            }
        }
        Regs::set16(r.eax, r.cx());
    }
    dos_result(r, false, 0);
}

void Machine::Impl::raise_critical(const Regs& r, const DosFileOp& op, int round) {
    if (round >= MAX_RETRIES) {
        fault("INT 24h answered Retry " + std::to_string(MAX_RETRIES) + " times for " + op.path +
              ": DOS would retry for ever");
    }
    critical = PendingCritical{r, op, round};
    // The caller's registers on its stack, as DOS leaves them for the handler.
    Regs c = r;
    write_regs(c);
    for (uint16_t v : {r.ax(), r.bx(), r.cx(), r.dx(), r.si(), r.di(), r.bp(), r.ds, r.es}) {
        push16(v);
    }
    c = read_regs();
    uint8_t area = op.kind == DosFileOp::Create ? CE_AREA_DIRECTORY : CE_AREA_DATA;
    uint8_t flags = uint8_t(CE_WRITE | area | (cfg.critical_error_allows & CE_ALLOWS));
    Regs::set16(c.eax, uint16_t(flags << 8 | drive_of(op.path)));
    Regs::set16(c.edi, ERROR_WRITE_PROTECT);
    Regs::set16(c.ebp, ROM_SEG);
    Regs::set16(c.esi, ROM_DEVICE_HEADER);
    c.cs = ROM_SEG;
    c.eip = ROM_CRITICAL;
    write_regs(c);
}

// Back from the INT 24h handler (the host-served INT 24h after ROM_CRITICAL's).
void Machine::Impl::critical_return() {
    if (!critical) {
        fault("INT 24h return with no critical error pending");
    }
    PendingCritical pc = *critical;
    critical.reset();
    Regs now = read_regs();
    if (now.ss != pc.call.ss || now.sp() != uint16_t(pc.call.sp() - 18)) {
        fault("INT 24h handler returned with SS:SP " + hex(now.ss, 4) + ":" + hex(now.sp(), 4) +
              ", not as DOS called it");
    }
    const uint8_t answer = uint8_t(now.eax);
    const uint8_t allows = cfg.critical_error_allows;
    int action = answer;
    if (action > 3) {
        fault("INT 24h answered AL=" + hex(answer, 2) + "h, which is no action code");
    }
    if ((action == 0 && !(allows & CE_IGNORE_OK)) || (action == 1 && !(allows & CE_RETRY_OK))) {
        action = 3;
    }
    if (action == 3 && !(allows & CE_FAIL_OK)) {
        action = 2;
    }
    Regs r = pc.call;
    write_regs(r);
    switch (action) {
        case 0:
            finish_file_op(r, pc.op, true);
            break;
        case 1:
            raise_critical(r, pc.op, pc.round + 1);
            break;
        case 2:
            end_program(ExitKind::CriticalAbort, 0, 0);
            break;
        default:
            dos_result(r, true, ERROR_FAIL_ON_INT24);
            break;
    }
}

std::optional<std::vector<uint8_t>> Machine::dos_file(const std::string& path) const {
    auto it = impl_->files.find(full_path(path));
    if (it == impl_->files.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace pcm
