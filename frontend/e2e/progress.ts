// Waiting on a child process by the work it does, not by the clock: a process that keeps using the
// processor is slow (a busy machine), one that has used none for a while is stuck.
import { readFileSync } from 'node:fs';

// Processor time a process has used so far (user + system, in clock ticks), or undefined once it ended.
export function cpuTicks(pid: number): number | undefined {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The fields after the command name, which may itself hold spaces and parentheses.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (fields[0] === 'Z') return undefined;
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return undefined;
  }
}

/** Calls `stalled` once `pid` has used no processor time for `idleMs`; the returned function stops watching.
 * Watching ends by itself when the process ends (its own exit handler says so). */
export function watchStall(pid: number, idleMs: number, stalled: () => void): () => void {
  let ticks = cpuTicks(pid);
  let since = Date.now();
  const timer = setInterval(() => {
    const now = cpuTicks(pid);
    if (now === undefined) {
      clearInterval(timer);
    } else if (now !== ticks) {
      ticks = now;
      since = Date.now();
    } else if (Date.now() - since > idleMs) {
      clearInterval(timer);
      stalled();
    }
  }, 250);
  timer.unref();
  return () => clearInterval(timer);
}
