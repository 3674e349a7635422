'''A small udisks2 for the media tests: one optical drive "CDROM" whose block device sr0 holds a
mounted file system. Parameters: "EjectFails": the drive refuses to eject; "MountPoint": where the
file system is mounted (no real mount is made; default /media/cdrom).'''

import dbus
import dbusmock

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2'
MAIN_IFACE = 'org.freedesktop.UDisks2.Manager'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

DRIVE = '/org/freedesktop/UDisks2/drives/CDROM'
BLOCK = '/org/freedesktop/UDisks2/block_devices/sr0'


def load(mock, parameters):
    eject = ('raise dbus.exceptions.DBusException("the tray is locked", '
             'name="org.freedesktop.UDisks2.Error.Failed")') if parameters.get('EjectFails') else ''
    mock.AddObject(DRIVE, 'org.freedesktop.UDisks2.Drive',
                   {'Ejectable': True, 'MediaRemovable': True},
                   [('Eject', 'a{sv}', '', eject)])
    mock.AddObject(BLOCK, 'org.freedesktop.UDisks2.Block',
                   {'Drive': dbus.ObjectPath(DRIVE), 'Device': dbus.ByteArray(b'/dev/sr0\0')}, [])
    mount_point = parameters.get('MountPoint', '/media/cdrom').encode() + b'\0'
    block = dbusmock.get_object(BLOCK)
    block.AddProperties('org.freedesktop.UDisks2.Filesystem',
                        {'MountPoints': dbus.Array([dbus.ByteArray(mount_point)], signature='ay')})
    block.AddMethods('org.freedesktop.UDisks2.Filesystem', [('Unmount', 'a{sv}', '', '')])
