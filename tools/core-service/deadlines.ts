// Entries that expire after a fixed time, kept in the order of their
// deadlines: setting an entry again moves it to the end, so the ones due are
// always at the front and a sweep stops at the first that is not.
export class Deadlines {
  private readonly entries = new Map<string, number>();

  /** Sets (or moves) the entry's deadline; deadlines must not go back in time from one call to the next. */
  set(id: string, at: number): void {
    this.entries.delete(id);
    this.entries.set(id, at);
  }

  delete(id: string): void {
    this.entries.delete(id);
  }

  /** Removes and answers the entries due at `now`, with their deadlines, oldest first. */
  takeDue(now: number): [string, number][] {
    const due: [string, number][] = [];
    for (const [id, at] of this.entries) {
      if (at > now) break;
      this.entries.delete(id);
      due.push([id, at]);
    }
    return due;
  }
}
