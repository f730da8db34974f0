// The stack of open modal dialogs: only the top one takes Escape, and editors ask whether any is open.
const open: object[] = [];

export function openDialog(owner: object): () => void {
  open.push(owner);
  return () => {
    const i = open.lastIndexOf(owner);
    if (i >= 0) open.splice(i, 1);
  };
}

export function isTopDialog(owner: object): boolean {
  return open.length > 0 && open[open.length - 1] === owner;
}

// Native dialogs opened elsewhere (the shared confirmation) count as well.
export function anyDialogOpen(doc: Document | undefined = globalThis.document): boolean {
  if (open.length > 0) return true;
  return doc?.querySelector('dialog[open]') != null;
}
