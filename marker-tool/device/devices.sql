-- The device database. The build turns this script into devices.db beside the programs
-- (tools/makedevicesdb); edit the script, never the database.
--
-- Numbers may be written as integers or as text: '0x...' (lower-case x) is hexadecimal,
-- '0b...' binary, anything else decimal. Addresses and ranges are half-open [start, end) in
-- the family's address units: words for family 2, bytes for the others.
-- FAMILYID: 2 = Family14, 4 = Family16, 5 = Family24, 8 = Family32.
-- DEVICEID is the id the bootloader reports (or the target's id words deliver).

create table DEVICES (
    DEVICEROWID integer primary key,
    DEVICEID integer not null,
    FAMILYID integer not null,
    PARTNAME text not null,
    BYTESPERWORDFLASH,
    WRITEFLASHBLOCKSIZE,
    ERASEFLASHBLOCKSIZE,
    STARTFLASH, ENDFLASH,
    STARTEE, ENDEE,
    STARTUSER, ENDUSER,
    STARTCONFIG, ENDCONFIG,
    STARTGPR, ENDGPR
);
create index DEVICES_BY_ID on DEVICES (DEVICEID, FAMILYID);

-- ROWID of a word is WORDROWID; CONFIGFIELDS.CONFIGWORDID refers to it.
create table CONFIGWORDS (
    WORDROWID integer primary key,
    DEVICEROWID integer not null references DEVICES (DEVICEROWID),
    CONFIGNAME text not null,
    ADDRESS, DEFAULTVALUE, IMPLEMENTEDBITS
);

-- ROWID of a field is FIELDROWID; CONFIGSETTINGS.CONFIGFIELDID refers to it.
create table CONFIGFIELDS (
    FIELDROWID integer primary key,
    DEVICEROWID integer not null references DEVICES (DEVICEROWID),
    CONFIGWORDID integer not null references CONFIGWORDS (WORDROWID),
    FIELDCNAME text not null,
    DESCRIPTION text
);

create table CONFIGSETTINGS (
    SETTINGROWID integer primary key,
    DEVICEROWID integer not null references DEVICES (DEVICEROWID),
    CONFIGFIELDID integer not null references CONFIGFIELDS (FIELDROWID),
    SETTINGCNAME text not null,
    DESCRIPTION text,
    BITMASK, BITVALUE
);

--------------------------------------------------------------------------------------------
-- Row 1: TSY-MB64, the marker's control board. Family16, device id 0x613 (1555).
-- Program memory 64 KiB; the bootloader lives in its top erase block (1 KiB), which the
-- bootloader itself reports. EEPROM: settings in offsets 0-511, boot screen in 512-1023.
-- 14 configuration bytes with their own address space (written with WriteConfig).
-- RAM 0xF60 bytes, so the bootloader takes requests of up to 3921 bytes.
insert into DEVICES values (1, 1555, 4, 'TSY-MB64', 2, 64, 1024,
    '0x0000', '0x10000', '0xF00000', '0xF00400', '0x200000', '0x200008',
    '0x300000', '0x30000E', '0x000', '0xF60');

insert into CONFIGWORDS values
    (101, 1, 'CONFIG1L', '0x300000', '0x00', '0x00'),
    (102, 1, 'CONFIG1H', '0x300001', '0x07', '0xCF'),
    (103, 1, 'CONFIG2L', '0x300002', '0x1F', '0x1F'),
    (104, 1, 'CONFIG2H', '0x300003', '0x1F', '0x1F'),
    (105, 1, 'CONFIG3L', '0x300004', '0x00', '0x00'),
    (106, 1, 'CONFIG3H', '0x300005', '0x83', '0x87'),
    (107, 1, 'CONFIG4L', '0x300006', '0x85', '0xC5'),
    (108, 1, 'CONFIG4H', '0x300007', '0x00', '0x00'),
    (109, 1, 'CONFIG5L', '0x300008', '0x0F', '0x0F'),
    (110, 1, 'CONFIG5H', '0x300009', '0xC0', '0xC0'),
    (111, 1, 'CONFIG6L', '0x30000A', '0x0F', '0x0F'),
    (112, 1, 'CONFIG6H', '0x30000B', '0xE0', '0xE0'),
    (113, 1, 'CONFIG7L', '0x30000C', '0x0F', '0x0F'),
    (114, 1, 'CONFIG7H', '0x30000D', '0x40', '0x40');

insert into CONFIGFIELDS values
    (1001, 1, 102, 'CLKSRC', 'Clock source'),
    (1002, 1, 102, 'CLKWATCH', 'Fail-safe clock monitor'),
    (1003, 1, 103, 'PWRUPTMR', 'Power-up timer'),
    (1004, 1, 103, 'BROWNOUT', 'Brown-out reset'),
    (1005, 1, 104, 'WATCHDOG', 'Watchdog timer'),
    (1006, 1, 104, 'WDTSCALE', 'Watchdog postscaler'),
    (1007, 1, 106, 'RESETPIN', 'Reset pin'),
    (1008, 1, 107, 'STACKRST', 'Stack overflow reset'),
    (1009, 1, 107, 'LVPROG', 'Single-supply programming'),
    (1010, 1, 109, 'CODEPROT', 'Code protection of the application'),
    (1011, 1, 110, 'BOOTPROT', 'Code protection of the bootloader block'),
    (1012, 1, 110, 'EEPROT', 'Read protection of the EEPROM'),
    (1013, 1, 111, 'WRITEPROT', 'Write protection of the application'),
    (1014, 1, 112, 'BOOTWRPROT', 'Write protection of the bootloader block'),
    (1015, 1, 113, 'TABLEPROT', 'Table read protection of the application'),
    (1016, 1, 114, 'BOOTTBLPROT', 'Table read protection of the bootloader block');

insert into CONFIGSETTINGS values
    (10001, 1, 1001, 'CLKSRC_XTAL', 'External crystal', '0x0F', '0x02'),
    (10002, 1, 1001, 'CLKSRC_XTALPLL', 'External crystal, PLL x4', '0x0F', '0x06'),
    (10003, 1, 1001, 'CLKSRC_INTERNAL', 'Internal oscillator', '0x0F', '0x08'),
    (10004, 1, 1002, 'CLKWATCH_OFF', 'Disabled', '0x40', '0x00'),
    (10005, 1, 1002, 'CLKWATCH_ON', 'Enabled', '0x40', '0x40'),
    (10006, 1, 1003, 'PWRUPTMR_ON', 'Enabled', '0x01', '0x00'),
    (10007, 1, 1003, 'PWRUPTMR_OFF', 'Disabled', '0x01', '0x01'),
    (10008, 1, 1004, 'BROWNOUT_OFF', 'Disabled', '0x06', '0x00'),
    (10009, 1, 1004, 'BROWNOUT_ON', 'Enabled in hardware', '0x06', '0x06'),
    (10010, 1, 1005, 'WATCHDOG_OFF', 'Disabled', '0x01', '0x00'),
    (10011, 1, 1005, 'WATCHDOG_ON', 'Enabled', '0x01', '0x01'),
    (10012, 1, 1006, 'WDTSCALE_1', '1:1', '0x1E', '0x00'),
    (10013, 1, 1006, 'WDTSCALE_128', '1:128', '0x1E', '0x0E'),
    (10014, 1, 1006, 'WDTSCALE_32768', '1:32768', '0x1E', '0x1E'),
    (10015, 1, 1007, 'RESETPIN_INPUT', 'Pin is a digital input', '0x80', '0x00'),
    (10016, 1, 1007, 'RESETPIN_RESET', 'Pin resets the board', '0x80', '0x80'),
    (10017, 1, 1008, 'STACKRST_OFF', 'Disabled', '0x01', '0x00'),
    (10018, 1, 1008, 'STACKRST_ON', 'Enabled', '0x01', '0x01'),
    (10019, 1, 1009, 'LVPROG_OFF', 'Disabled', '0x04', '0x00'),
    (10020, 1, 1009, 'LVPROG_ON', 'Enabled', '0x04', '0x04'),
    (10021, 1, 1010, 'CODEPROT_ON', 'Protected', '0x0F', '0x00'),
    (10022, 1, 1010, 'CODEPROT_OFF', 'Not protected', '0x0F', '0x0F'),
    (10023, 1, 1011, 'BOOTPROT_ON', 'Protected', '0x40', '0x00'),
    (10024, 1, 1011, 'BOOTPROT_OFF', 'Not protected', '0x40', '0x40'),
    (10025, 1, 1012, 'EEPROT_ON', 'Protected', '0x80', '0x00'),
    (10026, 1, 1012, 'EEPROT_OFF', 'Not protected', '0x80', '0x80'),
    (10027, 1, 1013, 'WRITEPROT_ON', 'Protected', '0x0F', '0x00'),
    (10028, 1, 1013, 'WRITEPROT_OFF', 'Not protected', '0x0F', '0x0F'),
    (10029, 1, 1014, 'BOOTWRPROT_ON', 'Protected', '0x40', '0x00'),
    (10030, 1, 1014, 'BOOTWRPROT_OFF', 'Not protected', '0x40', '0x40'),
    (10031, 1, 1015, 'TABLEPROT_ON', 'Protected', '0x0F', '0x00'),
    (10032, 1, 1015, 'TABLEPROT_OFF', 'Not protected', '0x0F', '0x0F'),
    (10033, 1, 1016, 'BOOTTBLPROT_ON', 'Protected', '0x40', '0x00'),
    (10034, 1, 1016, 'BOOTTBLPROT_OFF', 'Not protected', '0x40', '0x40');

--------------------------------------------------------------------------------------------
-- The rows below are invented devices of the other families, so that every family rule runs
-- through the real database in tests and in the simulator.

-- Row 2: TSY-T14E, Family14 whose bootloader implements EraseFlash (the simulator reports
-- bit 0 of the command mask for it). Device id 0x0A1 (161). Word addresses: 8 Ki words of
-- program memory, EEPROM at word addresses [0x2100, 0x2200), one configuration word at 0x2007
-- inside program address space but outside program memory.
insert into DEVICES values (2, 161, 2, 'TSY-T14E', 2, 32, 32,
    0, '0x2000', '0x2100', '0x2200', '0x2000', '0x2004',
    '0x2007', '0x2008', '0x020', '0x070');
insert into CONFIGWORDS values (201, 2, 'CONFIG', '0x2007', '0x3FFF', '0x3FFF');
insert into CONFIGFIELDS values (2001, 2, 201, 'WATCHDOG', 'Watchdog timer');
insert into CONFIGSETTINGS values
    (20001, 2, 2001, 'WATCHDOG_OFF', 'Disabled', '0x0008', '0x0000'),
    (20002, 2, 2001, 'WATCHDOG_ON', 'Enabled', '0x0008', '0x0008');

-- Row 3: TSY-T14N, Family14 whose bootloader lacks EraseFlash (command mask bit 0 clear in
-- the simulator): writes must rely on erase-before-write. Device id 0x0A2 (162). 4 Ki words,
-- no EEPROM, no configuration words in the database.
insert into DEVICES values (3, 162, 2, 'TSY-T14N', 2, 32, 32,
    0, '0x1000', 0, 0, '0x2000', '0x2004',
    '0x2007', '0x2008', '0x020', '0x070');

-- Row 4: TSY-T24, Family24: 3 bytes per program word, two addresses per word. Device id 0x0B3
-- (179). Configuration bytes in their own address space; RAM large enough that the request
-- size is capped at 29696 bytes.
insert into DEVICES values (4, 179, 5, 'TSY-T24', 3, 128, 1024,
    0, '0x2AC00', 0, 0, '0x800000', '0x800008',
    '0xF80000', '0xF80018', '0x800', '0x9000');
insert into CONFIGWORDS values
    (401, 4, 'FOSC', '0xF80000', '0xC7', '0xC7'),
    (402, 4, 'FWDT', '0xF80002', '0x9F', '0xDF');
insert into CONFIGFIELDS values (4001, 4, 402, 'WDTEN', 'Watchdog timer');
insert into CONFIGSETTINGS values
    (40001, 4, 4001, 'WDTEN_OFF', 'Disabled', '0x80', '0x00'),
    (40002, 4, 4001, 'WDTEN_ON', 'Enabled', '0x80', '0x80');

-- Row 5: TSY-T32, Family32: 4-byte words, program memory from 0x1D000000. Device id 0x53
-- (83, the 8 bits its id word delivers). The configuration words sit in the last 16 bytes of
-- program memory (configInFlash), so they are written like program words.
insert into DEVICES values (5, 83, 8, 'TSY-T32', 4, 512, 4096,
    '0x1D000000', '0x1D010000', 0, 0, 0, 0,
    '0x1D00FFF0', '0x1D010000', '0x00000000', '0x00008000');
insert into CONFIGWORDS values
    (501, 5, 'DEVCFG1', '0x1D00FFF8', '0xFFFFFFFF', '0x03F7FFFF'),
    (502, 5, 'DEVCFG0', '0x1D00FFFC', '0x7FFFFFFF', '0x110FF00B');
