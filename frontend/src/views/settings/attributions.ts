// The data attributions of the extensions turned on, as plain text, with a link only to a web page.
import { isWebAddress } from '../../lib/linkSites';
import type { ExtensionInfo } from '../../lib/types';

export interface Attribution {
  id: string;
  name: string;
  text: string;
  logo: string | null;
  link: string | null;
  host: string;
}

const logoPattern = /^data:image\/(?:svg\+xml|png);base64,[A-Za-z0-9+/=]+$/;

export function attributionsOf(extensions: readonly ExtensionInfo[]): Attribution[] {
  const out: Attribution[] = [];
  for (const e of extensions) {
    const source = (e.source ?? null) as { attribution?: unknown; attributionLink?: unknown } | null;
    const text = typeof source?.attribution === 'string' ? source.attribution.trim() : '';
    if (e.enabled !== true || text === '') continue;
    const link = typeof source?.attributionLink === 'string' && isWebAddress(source.attributionLink) ? source.attributionLink.trim() : null;
    out.push({
      id: e.id,
      name: typeof e.name === 'string' ? e.name : e.id,
      text,
      logo: typeof e.logo === 'string' && logoPattern.test(e.logo) ? e.logo : null,
      link,
      host: link ? new URL(link).hostname : '',
    });
  }
  return out;
}
