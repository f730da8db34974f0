// Text compared the way users type it: decomposed, combining marks removed, lower case.
export function fold(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}
