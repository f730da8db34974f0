// "Add several people": the typed text cut into people, which of them are already there, and the
// person each new one names.

export interface PersonEntry {
  name: string;
  character: string | null;
  already: boolean;
}

export interface CreditLike {
  personId: string;
  personName: string;
  role: string;
}

// Cuts at , ; and line breaks outside parentheses; a stray ")" never takes the depth below 0.
export function cutEntries(text: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let current = '';
  for (const ch of text) {
    if (ch === '(') depth++;
    else if (ch === ')') depth = Math.max(0, depth - 1);
    if (depth === 0 && (ch === ',' || ch === ';' || ch === '\n' || ch === '\r')) {
      out.push(current);
      current = '';
    } else current += ch;
  }
  out.push(current);
  return out;
}

// The "(" that a final ")" closes, or -1.
function openingOfLast(text: string): number {
  let depth = 0;
  for (let i = text.length - 1; i >= 0; i--) {
    if (text[i] === ')') depth++;
    else if (text[i] === '(' && --depth === 0) return i;
  }
  return -1;
}

// One entry: "Name (character)", "Name: character" or "Name".
export function readEntry(entry: string): { name: string; character: string | null } {
  const text = entry.trim();
  let name = text;
  let character = '';
  const open = text.endsWith(')') ? openingOfLast(text) : -1;
  if (open >= 0) {
    name = text.slice(0, open);
    character = text.slice(open + 1, -1);
  } else {
    const colon = text.indexOf(':');
    if (colon >= 0) {
      name = text.slice(0, colon);
      character = text.slice(colon + 1);
    }
  }
  name = name.trim();
  character = character.trim();
  return { name, character: character === '' ? null : character };
}

const key = (name: string) => name.trim().toLowerCase();

export function splitPeople(text: string, role: string, credits: readonly CreditLike[]): PersonEntry[] {
  const seen = new Set(credits.filter((c) => c.role === role).map((c) => key(c.personName)));
  const out: PersonEntry[] = [];
  for (const raw of cutEntries(text)) {
    const { name, character } = readEntry(raw);
    if (name === '') continue;
    const already = seen.has(key(name));
    seen.add(key(name));
    out.push({ name, character: role === 'cast' ? character : null, already });
  }
  return out;
}

// An existing credit's person (any role), else an exact answer of the people search, else none.
export function knownPersonId(
  name: string,
  credits: readonly CreditLike[],
  found: readonly { id: string; name: string }[],
): string | null {
  const wanted = key(name);
  const credit = credits.find((c) => key(c.personName) === wanted);
  if (credit) return credit.personId;
  return found.find((p) => key(p.name) === wanted)?.id ?? null;
}
