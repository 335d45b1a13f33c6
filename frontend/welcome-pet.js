// The welcome's picture of the wisp: our own drawing, 128 × 128, held in the
// page as a data address so the page needs no file of its own for it.
const markup = `<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
<defs>
<linearGradient id="f" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#f3824f"/><stop offset="1" stop-color="#d2501e"/></linearGradient>
<linearGradient id="t" x1="0" y1="1" x2="1" y2="0"><stop offset="0" stop-color="#c4451a"/><stop offset="1" stop-color="#f49160"/></linearGradient>
</defs>
<g stroke="#3b2618" stroke-width="2.6" stroke-linejoin="round" stroke-linecap="round">
<path d="M72 114c22 3 40-9 40-31 0-15-9-22-5-35 3-10 13-15 10-26-2-9-13-13-24-8-15 7-19 24-16 38 2 12 8 19 5 31-2 11-8 17-10 31z" fill="url(#t)"/>
<path d="M33 116c-6-10-6-31 4-45 6-8 15-12 21-12s16 4 21 12c9 14 9 35 3 45z" fill="url(#f)"/>
<path d="M33 41L28 15c-1-4 3-6 6-3l16 17z" fill="url(#f)"/>
<path d="M79 41l5-26c1-4-3-6-6-3L62 29z" fill="url(#f)"/>
<ellipse cx="56" cy="52" rx="28" ry="23.5" fill="url(#f)"/>
<ellipse cx="41" cy="116" rx="10" ry="4.6" fill="#e4642f"/>
<ellipse cx="71" cy="116" rx="10" ry="4.6" fill="#e4642f"/>
</g>
<path d="M100 20c-9 4-12 15-10 26 2 10 7 17 5 29" fill="none" stroke="#fbd6b6" stroke-width="3.2" stroke-linecap="round" opacity=".75"/>
<path d="M46 112c-3-8-3-21 4-30 3-4 7-6 10-6s7 2 10 6c6 9 6 22 3 30z" fill="#fbe3c8"/>
<path d="M33.5 36L31 19.5l11.5 12z" fill="#fbd6b6"/>
<path d="M78.5 36l2.5-16.5L69.5 31.5z" fill="#fbd6b6"/>
<path d="M28.4 15.2c-.6-3 2-5 4.6-3.4l3.2 3.3-6.7 2.8z" fill="#3b2618"/>
<path d="M83.6 15.2c.6-3-2-5-4.6-3.4l-3.2 3.3 6.7 2.8z" fill="#3b2618"/>
<g stroke="#3b2618" stroke-width="2.4">
<ellipse cx="47" cy="97" rx="6.2" ry="5" fill="#ee7540"/>
<ellipse cx="65" cy="97" rx="6.2" ry="5" fill="#ee7540"/>
</g>
<ellipse cx="56" cy="62.5" rx="14.5" ry="10" fill="#fbe3c8"/>
<ellipse cx="37.5" cy="59" rx="4.2" ry="2.6" fill="#f6a07a" opacity=".85"/>
<ellipse cx="74.5" cy="59" rx="4.2" ry="2.6" fill="#f6a07a" opacity=".85"/>
<ellipse cx="44.5" cy="49.5" rx="5.2" ry="6.6" fill="#3b2618"/>
<ellipse cx="67.5" cy="49.5" rx="5.2" ry="6.6" fill="#3b2618"/>
<circle cx="46.4" cy="47" r="2" fill="#fff"/>
<circle cx="69.4" cy="47" r="2" fill="#fff"/>
<path d="M52.6 58.4h6.8l-3.4 3.9z" fill="#3b2618" stroke="#3b2618" stroke-width="1.4" stroke-linejoin="round"/>
<path d="M56 62.3v2.2c-1.4 2-3.9 2.4-5.5 1.2M56 64.5c1.4 2 3.9 2.4 5.5 1.2" fill="none" stroke="#3b2618" stroke-width="1.6" stroke-linecap="round"/>
<path d="M41 113.5v3M45 113v3M67 113v3M71 113.5v3" stroke="#3b2618" stroke-width="1.4" stroke-linecap="round" opacity=".6"/>
</svg>`;

export const petPicture = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(markup)}`;
