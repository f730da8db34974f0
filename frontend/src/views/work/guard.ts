// One personal change at a time: a call made while another runs is dropped, not queued.
export class OneAtATime {
  private running = false;

  get busy(): boolean {
    return this.running;
  }

  /** Runs the call unless one runs already; answers whether it ran. */
  async run(call: () => Promise<void>): Promise<boolean> {
    if (this.running) return false;
    this.running = true;
    try {
      await call();
    } finally {
      this.running = false;
    }
    return true;
  }
}
