import type { ReactNode } from "react";

export interface IconProps {
  size?: number;
  color?: string;
  className?: string;
}

/** A line drawing on a 24 by 24 view box: no fill, round stroke of width 2. */
function LineIcon({ size = 20, color = "currentColor", className, children }: IconProps & { children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke={color}
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      className={className}
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

/** A toothed wheel: eight teeth between radii 7 and 10 around the centre. */
function gearOutline(): string {
  const teeth = 8;
  const points: string[] = [];
  for (let tooth = 0; tooth < teeth; tooth += 1) {
    const base = (tooth / teeth) * Math.PI * 2;
    const step = (Math.PI * 2) / teeth;
    const corners: [number, number][] = [
      [7, base],
      [10, base + step * 0.15],
      [10, base + step * 0.45],
      [7, base + step * 0.6],
    ];
    for (const [radius, angle] of corners) {
      points.push(`${(12 + radius * Math.cos(angle)).toFixed(2)} ${(12 + radius * Math.sin(angle)).toFixed(2)}`);
    }
  }
  return `M${points.join("L")}Z`;
}

const gearPath = gearOutline();

export const BoltIcon = (props: IconProps) => (
  <LineIcon {...props}>
    <path d="M13 2 3 14h9l-1 8 10-12h-9l1-8z" />
  </LineIcon>
);

export const FolderIcon = (props: IconProps) => (
  <LineIcon {...props}>
    <path d="M22 19a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h5l2 3h9a2 2 0 0 1 2 2z" />
  </LineIcon>
);

export const RouteIcon = (props: IconProps) => (
  <LineIcon {...props}>
    <circle cx="6" cy="19" r="3" />
    <circle cx="18" cy="5" r="3" />
    <path d="M9 19h8.5a3.5 3.5 0 0 0 0-7h-11a3.5 3.5 0 0 1 0-7H15" />
  </LineIcon>
);

export const ChartIcon = (props: IconProps) => (
  <LineIcon {...props}>
    <path d="M6 20v-5" />
    <path d="M12 20V10" />
    <path d="M18 20V4" />
  </LineIcon>
);

export const DocumentIcon = (props: IconProps) => (
  <LineIcon {...props}>
    <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
    <path d="M14 2v6h6" />
    <path d="M10 9H8" />
    <path d="M16 13H8" />
    <path d="M16 17H8" />
  </LineIcon>
);

export const GearIcon = (props: IconProps) => (
  <LineIcon {...props}>
    <path d={gearPath} />
    <circle cx="12" cy="12" r="3" />
  </LineIcon>
);

export const PowerIcon = (props: IconProps) => (
  <LineIcon {...props}>
    <path d="M18.36 6.64a9 9 0 1 1-12.73 0" />
    <path d="M12 2v10" />
  </LineIcon>
);
